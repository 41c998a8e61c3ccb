# Release engineering shared by both builds: the one version number as a header for the
# resource scripts, output that does not depend on the build's folder or time, and the
# Windows programs' manifests, stripping and Authenticode signatures.

# The project's version (project() in the root CMakeLists.txt) for the resource scripts.
set(KESTREL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/kestrel_version.h.in
               ${KESTREL_GENERATED_DIR}/kestrel_version.h @ONLY)

# The source folder's path stays out of debug information and expanded file names, so that
# two checkouts in different folders build the same bytes.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>)

# Authenticode signing of the Windows programs and the setup, when a certificate and its key
# are given (scripts/build.sh gives a throwaway pair when none is set; a release gives the
# real one, see docs/developing.md). The native build hands them on to the Windows build.
set(KESTREL_SIGN_CERT "$ENV{KESTREL_SIGN_CERT}" CACHE FILEPATH
    "Code-signing certificate (PEM) for the Windows programs and the setup; empty: unsigned")
set(KESTREL_SIGN_KEY "$ENV{KESTREL_SIGN_KEY}" CACHE FILEPATH
    "Private key (PEM) of KESTREL_SIGN_CERT")
set(KESTREL_SIGN_TIMESTAMP_URL "$ENV{KESTREL_SIGN_TIMESTAMP_URL}" CACHE STRING
    "RFC 3161 time-stamp authority for the signatures; empty: no time stamp")

if(KESTREL_WINDOWS)
    # No link time in the PE header; a release keeps no symbols (the MinGW runtime alone
    # brings some 750 KB of debug sections).
    add_link_options(-Wl,--no-insert-timestamp $<$<CONFIG:Release>:-s>)

    set(KESTREL_SIGN_COMMAND)
    if(KESTREL_SIGN_CERT OR KESTREL_SIGN_KEY)
        if(NOT EXISTS "${KESTREL_SIGN_CERT}" OR NOT EXISTS "${KESTREL_SIGN_KEY}")
            message(FATAL_ERROR "KESTREL_SIGN_CERT and KESTREL_SIGN_KEY must both name files")
        endif()
        find_program(KESTREL_OSSLSIGNCODE osslsigncode REQUIRED)
        set(KESTREL_SIGN_COMMAND ${PROJECT_SOURCE_DIR}/scripts/sign.sh
            --cert ${KESTREL_SIGN_CERT} --key ${KESTREL_SIGN_KEY})
        if(KESTREL_SIGN_TIMESTAMP_URL)
            list(APPEND KESTREL_SIGN_COMMAND --timestamp ${KESTREL_SIGN_TIMESTAMP_URL})
        endif()
    endif()
endif()

# Gives a Windows program its resource script (RC, may be empty when the target lists it
# already) and its application manifest, written from resources/app.manifest.in with NAME
# (the assembly's name) and DESCRIPTION, and signs it after each link when signing is on.
function(kestrel_windows_program target rc name description)
    set(KESTREL_MANIFEST_NAME ${name})
    set(KESTREL_MANIFEST_DESCRIPTION ${description})
    get_target_property(base ${target} OUTPUT_NAME)
    if(NOT base)
        set(base ${target})
    endif()
    set(manifest ${KESTREL_GENERATED_DIR}/${base}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/resources/app.manifest.in ${manifest} @ONLY)
    if(rc)
        target_sources(${target} PRIVATE ${rc})
    else()
        set(rc ${PROJECT_SOURCE_DIR}/resources/${base}.rc)
    endif()
    # The resource compiler finds the manifest and the version header here.
    target_include_directories(${target} PRIVATE ${KESTREL_GENERATED_DIR})
    set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
                 ${manifest} ${KESTREL_GENERATED_DIR}/kestrel_version.h)
    # Signed as part of its link step (a post-build step can only be added where the target
    # is made): the program is never left unsigned after a successful link.
    if(KESTREL_SIGN_COMMAND)
        list(POP_FRONT KESTREL_SIGN_COMMAND sign_script)
        set(launcher "\"${PROJECT_SOURCE_DIR}/scripts/link-and-sign.sh\"")
        foreach(word ${KESTREL_SIGN_COMMAND})
            string(APPEND launcher " \"${word}\"")
        endforeach()
        set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK "${launcher} --")
    endif()
endfunction()
