# Targets are made from the files that exist, so adding a source, a test, a tool or a
# benchmark never needs an edit here.

# The layers from the bottom up; each may include only itself and the ones below.
set(TW_LAYER_ORDER chess app data core gui)

# A folder of links under the build tree that shows only FOLDERS of src/: a target that
# takes it as its include root cannot include anything else, so an upward include is a
# compile error rather than a review comment.
function(tarnwick_include_view target)
    set(view ${CMAKE_BINARY_DIR}/include_views/${target})
    file(MAKE_DIRECTORY ${view})
    foreach(folder IN LISTS ARGN)
        if(NOT IS_SYMLINK ${view}/${folder})
            file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
        endif()
    endforeach()
    set(TW_INCLUDE_VIEW ${view} PARENT_SCOPE)
endfunction()

# A static library from every .cpp under DIR (recursively); ARGN are its public links. It sees
# its own folder and the layers below it.
function(tarnwick_layer name dir)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(FILTER sources INCLUDE REGEX ".*\\.(cpp|h|qrc)$")
    get_filename_component(folder ${dir} NAME)
    list(FIND TW_LAYER_ORDER ${folder} index)
    if(index LESS 0)
        message(FATAL_ERROR "${dir} is not one of the layers ${TW_LAYER_ORDER}")
    endif()
    list(SUBLIST TW_LAYER_ORDER 0 ${index} below)
    if(folder STREQUAL "gui")
        list(FILTER sources EXCLUDE REGEX "${TW_WIDGET_FREE_REGEX}")
    endif()
    tarnwick_include_view(${name} ${folder} ${below})
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${TW_INCLUDE_VIEW})
    target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# The gui layer's files that must stay free of widgets: every controller (a controller whose
# members fill more than one file names the others here) and the little each one shares.
# They build into a library of their own that sees no QtWidgets headers, so a widget include
# there fails to compile; the gui layer links it.
set(TW_WIDGET_FREE_REGEX
    "/([a-z_]+_controller|preferences|jump_number|puzzle_training)\\.(cpp|h)$")

function(tarnwick_controllers name dir)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(FILTER sources INCLUDE REGEX "${TW_WIDGET_FREE_REGEX}")
    tarnwick_include_view(${name} gui core data app chess)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${TW_INCLUDE_VIEW})
    target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

function(tarnwick_link_all target)
    foreach(lib tw_gui tw_controllers tw_core tw_data tw_app tw_chess)
        if(TARGET ${lib})
            target_link_libraries(${target} PRIVATE ${lib})
        endif()
    endforeach()
endfunction()

# The test helpers, by the lowest layer each needs, so that a test links only its own layer:
# a chess test links no Qt Gui, a core test no widgets.
function(tarnwick_test_support dir)
    set(support ${CMAKE_SOURCE_DIR}/${dir}/support)
    add_library(tw_test_base STATIC ${support}/paths.cpp ${support}/small_disk.cpp)
    target_include_directories(tw_test_base PUBLIC ${CMAKE_SOURCE_DIR}/${dir})
    target_compile_definitions(tw_test_base PRIVATE TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_libraries(tw_test_base PUBLIC Qt6::Test Qt6::Core)

    add_library(tw_test_data STATIC ${support}/environment.cpp ${support}/cloud_process.cpp
        ${support}/http_test_server.cpp)
    target_compile_definitions(tw_test_data PRIVATE TW_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(tw_test_data PUBLIC tw_test_base tw_data Qt6::Network)

    add_library(tw_test_core STATIC ${support}/board_picture.cpp ${support}/image_bomb.cpp)
    target_link_libraries(tw_test_core PUBLIC tw_test_base tw_core Qt6::Svg)

    add_library(tw_test_gui STATIC ${support}/screenshot.cpp ${support}/artwork_compare.cpp)
    target_compile_definitions(tw_test_gui PRIVATE TW_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(tw_test_gui PUBLIC tw_test_base tw_gui Qt6::Widgets)
endfunction()

# tests/<layer>/[<feature>/]test_<name>.cpp becomes the ctest test <layer>_[<feature>_]<name>,
# linked to its layer and the helpers of that layer.
function(tarnwick_tests dir)
    tarnwick_test_support(${dir})
    set(links_chess tw_chess tw_test_base)
    set(links_app tw_app tw_test_base)
    set(links_data tw_data tw_test_data)
    set(links_core tw_core tw_test_data tw_test_core)
    set(links_gui tw_gui tw_test_data tw_test_core tw_test_gui)
    # The command-line program and the cloud service are tested as the processes they are,
    # with core's helpers for their inputs.
    set(links_cli tw_core tw_test_data tw_test_core)
    set(links_cloud tw_core tw_test_data)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/*/test_*.cpp)
    list(FILTER tests EXCLUDE REGEX "/support/")
    foreach(src IN LISTS tests)
        # tests/core/engine/test_uci_engine.cpp -> core_engine_uci_engine
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/${dir} ${src})
        string(REGEX REPLACE "\\.cpp$" "" rel ${rel})
        string(REGEX REPLACE "(^|/)test_" "\\1" rel ${rel})
        string(REGEX REPLACE "/.*" "" layer ${rel})
        string(REPLACE "/" "_" short ${rel})
        if(NOT DEFINED links_${layer})
            message(FATAL_ERROR "${src}: tests/${layer} is not a tested layer")
        endif()
        set(target test_${short})
        add_executable(${target} ${src})
        target_link_libraries(${target} PRIVATE Qt6::Test ${links_${layer}})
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
