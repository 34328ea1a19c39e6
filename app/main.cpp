/*
 * Passes the arguments to runApplication and returns its status unchanged.
 */
#include "Application.h"

int main(int argc, char** argv) { return halocast::runApplication(argc, argv); }
