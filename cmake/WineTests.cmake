# Windows-side tests run under Wine through scripts/wine-harness.sh, one at a time, inside a
# session (private prefix and Xvfb display) that a fixture starts and stops around them.
set(KESTREL_WINE_HARNESS ${PROJECT_SOURCE_DIR}/scripts/wine-harness.sh)
set(KESTREL_WINE_DIR ${CMAKE_BINARY_DIR}/wine)

add_test(NAME wine.start COMMAND ${KESTREL_WINE_HARNESS} start)
add_test(NAME wine.stop COMMAND ${KESTREL_WINE_HARNESS} stop)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine RESOURCE_LOCK wine
                     ENVIRONMENT "KESTREL_WINE_DIR=${KESTREL_WINE_DIR}" LABELS wine)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine RESOURCE_LOCK wine
                     ENVIRONMENT "KESTREL_WINE_DIR=${KESTREL_WINE_DIR}" LABELS wine)

# kestrel_add_wine_test(NAME PROGRAM [ARGS...]): runs a Windows program under Wine; its exit
# code is the result.
function(kestrel_add_wine_test name)
    add_test(NAME ${name} COMMAND ${KESTREL_WINE_HARNESS} run ${ARGN})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine
                         TIMEOUT 300 LABELS wine
                         ENVIRONMENT "KESTREL_WINE_DIR=${KESTREL_WINE_DIR}")
endfunction()

# kestrel_add_wine_script_test(NAME COMMAND [ARGS...]): a script that drives Wine itself; it
# finds the harness in KESTREL_WINE_HARNESS and the Windows build in KESTREL_WINDOWS_BIN.
function(kestrel_add_wine_script_test name)
    add_test(NAME ${name} COMMAND ${KESTREL_WINE_HARNESS} script ${ARGN})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine
                         TIMEOUT 600 LABELS wine
                         ENVIRONMENT "KESTREL_WINE_DIR=${KESTREL_WINE_DIR};KESTREL_WINE_HARNESS=${KESTREL_WINE_HARNESS};KESTREL_WINDOWS_BIN=${KESTREL_WINDOWS_BINARY_DIR};KESTREL_NATIVE_BIN=${CMAKE_BINARY_DIR};KESTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
