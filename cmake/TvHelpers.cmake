# tv_add_test(NAME name SOURCES ... LIBS ... [QT]) registers one test
# executable per module with CTest. Every test gets its own HOME, XDG folders
# and TMPDIR from tests/support/test_env (see tv_test_main.cpp).
function(tv_add_test)
    cmake_parse_arguments(T "QT" "NAME;FIXTURE" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    if(T_QT)
        target_link_libraries(${T_NAME} PRIVATE tv_test_main_qt)
    else()
        target_link_libraries(${T_NAME} PRIVATE tv_test_main)
    endif()
    # One label and one variable only: gtest_discover_tests splits list
    # values into separate property names. The Qt test main sets the
    # offscreen platform itself.
    list(LENGTH T_LABELS label_count)
    if(label_count GREATER 1)
        message(FATAL_ERROR "${T_NAME}: give one label (the sanitizer trees pick tests by label)")
    endif()
    if(NOT T_LABELS)
        set(T_LABELS "unlabelled")
    endif()
    set_target_properties(${T_NAME} PROPERTIES TV_TEST_LABEL "${T_LABELS}")
    set_property(GLOBAL APPEND PROPERTY TV_TEST_TARGETS ${T_NAME})
    # FIXTURE: the tests need the CTest fixture of that name (a service the
    # fixture starts) and take its lock, so they run one at a time.
    set(fixture_properties "")
    if(T_FIXTURE)
        set(fixture_properties FIXTURES_REQUIRED ${T_FIXTURE} RESOURCE_LOCK ${T_FIXTURE})
    endif()
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "TZ=Asia/Jerusalem" LABELS "${T_LABELS}" ${fixture_properties})
endfunction()

# tv_add_labelled_tests_target() makes `labelled_tests`, which builds the test
# executables whose label TV_TEST_LABELS matches (a ctest -L regular
# expression; empty matches every label), so that a sanitizer tree builds
# only the tests it runs. Call it after every tv_add_test.
function(tv_add_labelled_tests_target)
    add_custom_target(labelled_tests)
    get_property(tests GLOBAL PROPERTY TV_TEST_TARGETS)
    foreach(t ${tests})
        get_target_property(label ${t} TV_TEST_LABEL)
        if(label MATCHES "${TV_TEST_LABELS}")
            add_dependencies(labelled_tests ${t})
        endif()
    endforeach()
endfunction()
