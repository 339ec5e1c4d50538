# Targets are made from the files that exist, so adding a source, a test, a tool or a
# benchmark never needs an edit here.

# A static library from every .cpp under DIR (recursively); ARGN are its public links.
function(tarnwick_layer name dir)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(FILTER sources INCLUDE REGEX ".*\\.(cpp|h|qrc)$")
    set(has_cpp OFF)
    foreach(s IN LISTS sources)
        if(s MATCHES "\\.cpp$")
            set(has_cpp ON)
        endif()
    endforeach()
    if(NOT has_cpp)
        # Nothing compiled yet: an interface target keeps the links above it valid.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE ${ARGN})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
    set(TW_LAYERS ${TW_LAYERS} ${name} PARENT_SCOPE)
endfunction()

function(tarnwick_link_all target)
    foreach(lib tw_gui tw_core tw_data tw_app tw_chess)
        if(TARGET ${lib})
            target_link_libraries(${target} PRIVATE ${lib})
        endif()
    endforeach()
endfunction()

# tests/<layer>/[<feature>/]test_<name>.cpp becomes the ctest test <layer>_[<feature>_]<name>; tests/support/*.cpp
# is shared by all of them.
function(tarnwick_tests dir)
    file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
    if(support)
        add_library(tw_testsupport STATIC ${support})
        target_include_directories(tw_testsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests)
        target_compile_definitions(tw_testsupport PRIVATE
            TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TW_BINARY_DIR="${CMAKE_BINARY_DIR}")
        target_link_libraries(tw_testsupport PUBLIC Qt6::Test Qt6::Core)
        tarnwick_link_all(tw_testsupport)
    endif()
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/*/test_*.cpp)
    list(FILTER tests EXCLUDE REGEX "/support/")
    foreach(src IN LISTS tests)
        # tests/core/engine/test_uci_engine.cpp -> core_engine_uci_engine
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/${dir} ${src})
        string(REGEX REPLACE "\\.cpp$" "" rel ${rel})
        string(REGEX REPLACE "(^|/)test_" "\\1" rel ${rel})
        string(REPLACE "/" "_" short ${rel})
        set(target test_${short})
        add_executable(${target} ${src})
        target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
        target_link_libraries(${target} PRIVATE Qt6::Test)
        if(TARGET tw_testsupport)
            target_link_libraries(${target} PRIVATE tw_testsupport)
        endif()
        tarnwick_link_all(${target})
        add_test(NAME ${short} COMMAND ${target})
        set_tests_properties(${short} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TW_SOURCE_DIR=${CMAKE_SOURCE_DIR};TW_BINARY_DIR=${CMAKE_BINARY_DIR}"
            TIMEOUT 900)
    endforeach()
endfunction()

# tools/<name>.cpp becomes the executable <name>.
function(tarnwick_tools dir)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(src IN LISTS sources)
        get_filename_component(name ${src} NAME_WE)
        add_executable(${name} ${src})
        tarnwick_link_all(${name})
    endforeach()
endfunction()

# bench/bench_<name>.cpp becomes a Google Benchmark executable; never part of ctest.
function(tarnwick_benches dir)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/bench_*.cpp)
    foreach(src IN LISTS sources)
        get_filename_component(name ${src} NAME_WE)
        add_executable(${name} ${src})
        target_link_libraries(${name} PRIVATE benchmark::benchmark)
        target_compile_definitions(${name} PRIVATE TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
            TW_BINARY_DIR="${CMAKE_BINARY_DIR}")
        tarnwick_link_all(${name})
    endforeach()
endfunction()
