# The Debian package check (tests/cli/test_installed_package.cpp) builds the whole program
# once more: it runs alone, so that it neither slows nor is slowed by the tests that measure
# time, and it is told where this build found ONNX Runtime and its compiler cache, because
# the tests run with a home of their own.
if(TEST cli_installed_package)
    set(tw_ccache_dir "$ENV{CCACHE_DIR}")
    if(NOT tw_ccache_dir)
        set(tw_ccache_dir "$ENV{HOME}/.cache/ccache")
    endif()
    set_tests_properties(cli_installed_package PROPERTIES RUN_SERIAL TRUE TIMEOUT 2400
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TW_SOURCE_DIR=${CMAKE_SOURCE_DIR};TW_BINARY_DIR=${CMAKE_BINARY_DIR};TARNWICK_ONNXRUNTIME_DIR=${TARNWICK_ONNXRUNTIME_DIR};CCACHE_DIR=${tw_ccache_dir};CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}")
endif()
