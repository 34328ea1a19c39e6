# Installation and the Debian package.
#
#   cmake --install build --prefix /opt/halocast      # or: cd build && cpack  (a .deb)
#
# Layout under the prefix (the executable finds the rest relative to itself, see
# findInstall() of the command line):
#   bin/halocast
#   share/halocast/resources/   the resource store (templates, materials, shaders)
#   share/halocast/scenes/      the demo and player scenes, the bundled clip
#   share/halocast/data/        the data folder (Halocast/tools/: the tool launchers)
#   share/halocast/slurm/       the farm scripts (submit, render-task, encode-task,
#                               memory-request, local-cluster); they run bin/halocast
#   share/doc/halocast/README.md
# Only the executable is installed from the build: the libraries it is made of are static
# and linked into it, however many there are.
include(GNUInstallDirs)

install(TARGETS halocast RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(HALOCAST_SHARE ${CMAKE_INSTALL_DATADIR}/halocast)
# Without the scripts that made the files (make_*, scenes/generator/).
install(DIRECTORY resources/ DESTINATION ${HALOCAST_SHARE}/resources PATTERN make_* EXCLUDE)
install(DIRECTORY scenes/ DESTINATION ${HALOCAST_SHARE}/scenes
        PATTERN generator EXCLUDE
        PATTERN make_* EXCLUDE)
# The launchers must stay executable.
install(DIRECTORY data/ DESTINATION ${HALOCAST_SHARE}/data USE_SOURCE_PERMISSIONS)
install(PROGRAMS scripts/slurm/submit scripts/slurm/render-task scripts/slurm/encode-task
                 scripts/slurm/memory-request scripts/slurm/local-cluster
        DESTINATION ${HALOCAST_SHARE}/slurm)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halocast)

# ---- CPack: a Debian package -----------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halocast)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Halocast developers <halocast@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "360-degree panorama capture from a real-time 3D scene")
set(CPACK_PACKAGE_DESCRIPTION
    "Captures equirectangular panoramas (stills, sequences, video, ambisonic sound) from a\nreal-time 3D scene rendered with OpenGL, headless on Mesa; plays 360-degree video back.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The shared libraries the executable links come from dpkg-shlibdeps. Added by hand: what
# it loads at run time or starts as a program. The GL loader opens the dispatch libraries
# libEGL.so.1 and libGL.so.1, which open Mesa's EGL and its software rasteriser (none of
# them linked); the UI text's font is DejaVu Sans, read from its system location;
# ffmpeg makes the videos, exiftool tags the stills, xdg-open shows the output folder;
# the farm's submit reads scenes with python3.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl1, libgl1, libegl-mesa0, libgl1-mesa-dri, fonts-dejavu-core, ffmpeg, libimage-exiftool-perl, xdg-utils, python3")
# The certificates for the mail's TLS; a keyring for the SMTP password; the models that
# scenes/test-models.json places.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "slurm-client, assimp-testmodels")
include(CPack)
