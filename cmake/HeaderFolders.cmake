# Include paths that follow the rule of dependencies: a library sees the headers of its own
# folder and of the libraries it links, and nothing else of the source tree. Each folder is
# staged alone under the build tree as a link, so "ui/DownloadDialog.h" does not resolve in
# a library that does not link kestrel_ui, and the build refuses such an include.
set(KESTREL_STAGED_HEADERS ${CMAKE_BINARY_DIR}/staged-headers)

# Makes every header of `folder` includable as "folder/Name.h" by `target` and by whatever
# links it (`scope`: PUBLIC or INTERFACE).
function(kestrel_expose_folder target scope folder)
    set(stage ${KESTREL_STAGED_HEADERS}/${folder})
    file(MAKE_DIRECTORY ${stage})
    if(NOT EXISTS ${stage}/${folder})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${stage}/${folder} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${stage})
endfunction()

# Makes only the named headers of `folder` includable, as "folder/Name.h" (`name` keeps
# them apart from the whole folder's stage).
function(kestrel_expose_headers target scope name folder)
    set(stage ${KESTREL_STAGED_HEADERS}/${name})
    file(MAKE_DIRECTORY ${stage}/${folder})
    foreach(header ${ARGN})
        if(NOT EXISTS ${stage}/${folder}/${header})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header}
                 ${stage}/${folder}/${header} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} ${scope} ${stage})
endfunction()

# Sources that implement a core interface for one platform may use that platform's helpers
# (platform/win32/UniqueHandle.h), so they see the whole tree. Call it in the folder whose target
# compiles them: source properties belong to a folder.
function(kestrel_platform_sources)
    set_source_files_properties(${ARGN} PROPERTIES INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
endfunction()
