# kestrel_gtest_program(TARGET WINE_TEST NAME LIBRARIES lib... SOURCES src...): a GoogleTest
# program of portable code that runs on both sides. Natively its cases are registered with
# ctest one by one; the MinGW build of the same program runs under Wine as the one test NAME.
function(kestrel_gtest_program target)
    cmake_parse_arguments(arg "" "WINE_TEST" "LIBRARIES;SOURCES" ${ARGN})
    add_executable(${target} ${arg_SOURCES})
    if(KESTREL_WINDOWS)
        target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} gtest_main)
        return()
    endif()
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    if(KESTREL_BUILD_WINDOWS)
        file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
        kestrel_add_wine_test(${arg_WINE_TEST}
                              ${KESTREL_WINDOWS_BINARY_DIR}/${folder}/${target}.exe)
    endif()
endfunction()
