// The standard surface with the glTF material extensions that the plain one leaves out
// (the second texture coordinate set, clear coat, specular, index of refraction): see
// standard.glsl, HC_EXTENDED.
#define HC_EXTENDED 1
#include "standard.glsl"
