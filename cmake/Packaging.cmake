# The Debian package of the native programs: kestrel and vek-emulator in /usr/bin.
# `cpack -G DEB` in the build tree writes kestrel_VERSION_ARCH.deb (scripts/package.sh builds
# a release tree for it).
install(TARGETS kestrel vek-emulator RUNTIME DESTINATION bin)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kestrel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Kestrel developers <kestrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Firmware download into VEK controllers from the command line")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kestrel downloads the firmware block files of a command file into a VEK controller, unattended, and returns the outcome as its exit code; vek-emulator is an emulated controller reached over UDP, for tests and rehearsals.")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The library dependencies come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
