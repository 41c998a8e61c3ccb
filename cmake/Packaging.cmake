# The Debian package of the native programs. `cpack -G DEB` in the build tree writes
# kestrel_VERSION_ARCH.deb and, with the programs' debug symbols, kestrel-dbgsym_VERSION_ARCH.ddeb
# (scripts/package.sh builds a release tree for them):
#   /usr/bin/kestrel, /usr/bin/vek-emulator             stripped
#   /usr/share/man/man1/kestrel.1.gz, vek-emulator.1.gz  from docs/man/*.1.md (docs/render.py)
#   /etc/kestrel/vekcom.ini                              a conffile, every line a comment
#   /usr/share/doc/kestrel/copyright, changelog.gz, examples/
# SOURCE_DATE_EPOCH in the environment of cpack gives the files their time, so that two
# builds of one commit give the same package.
include(GNUInstallDirs)
install(TARGETS kestrel vek-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(deb_dir ${PROJECT_SOURCE_DIR}/debian)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kestrel)
set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)

# Man pages and the changelog, compressed without a name or a time in the gzip header.
option(KESTREL_MAN_PAGES "Build the man pages with pandoc (needed by the Debian package)" ON)
set(packaged_files)
if(KESTREL_MAN_PAGES)
    # docs/render.py fills in the tables a page takes from the guides (kestrel(1)'s EXIT STATUS
    # from the scripting guide's exit codes, vek-emulator(1)'s options from the configuration
    # reference), then runs pandoc.
    find_program(KESTREL_PANDOC pandoc REQUIRED)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(render ${PROJECT_SOURCE_DIR}/docs/render.py)
    foreach(page kestrel vek-emulator)
        set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1.md)
        set(page_gz ${packaging_dir}/${page}.1.gz)
        add_custom_command(
            OUTPUT ${page_gz}
            COMMAND ${CMAKE_COMMAND} -E env PANDOC=${KESTREL_PANDOC}
                    KESTREL_VERSION=${PROJECT_VERSION}
                    ${Python3_EXECUTABLE} ${render} man ${page} ${packaging_dir}/${page}.1
            COMMAND gzip -9nf ${packaging_dir}/${page}.1
            DEPENDS ${source} ${render} ${PROJECT_SOURCE_DIR}/docs/scripting.md
                    ${PROJECT_SOURCE_DIR}/docs/configuration.md
            COMMENT "Writing the man page ${page}(1)"
            VERBATIM)
        list(APPEND packaged_files ${page_gz})
        install(FILES ${page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
endif()
add_custom_command(
    OUTPUT ${packaging_dir}/changelog.gz
    COMMAND gzip -9nc ${deb_dir}/changelog > ${packaging_dir}/changelog.gz
    DEPENDS ${deb_dir}/changelog
    VERBATIM)
list(APPEND packaged_files ${packaging_dir}/changelog.gz)
add_custom_target(packaged_docs DEPENDS ${packaged_files})

install(FILES ${packaging_dir}/changelog.gz ${deb_dir}/copyright DESTINATION ${doc_dir})
install(FILES ${deb_dir}/vekcom.ini DESTINATION /etc/kestrel)
file(GLOB sample_files ${PROJECT_SOURCE_DIR}/samples/*.blk ${PROJECT_SOURCE_DIR}/samples/*.txt)
install(FILES ${sample_files} DESTINATION ${doc_dir}/examples)
# The fleet rollout (kestrel-fleet with GNU parallel over ssh, the Ansible playbook), run from
# /usr/share/kestrel/fleet; it needs parallel and ssh, and ansible-core for the playbook.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/fleet/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrel/fleet
        USE_SOURCE_PERMISSIONS PATTERN __pycache__ EXCLUDE)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "parallel, openssh-client, python3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ansible-core")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kestrel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Kestrel developers <kestrel@vorn-marten.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "firmware download into VEK controllers from the command line")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kestrel downloads the firmware block files of a command file into a VEK
controller, unattended, and returns the outcome as its exit code.
vek-emulator is an emulated controller reached over UDP or a serial line,
for tests and rehearsals.")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The library dependencies come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs are stripped into the package; their debug symbols go to kestrel-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${deb_dir}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
