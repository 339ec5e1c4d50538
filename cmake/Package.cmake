# What an installation holds, and the Debian package made from it (`make package`).

include(GNUInstallDirs)
# Debian's names, not the multiarch or capitalised defaults.
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarnwick)

# ONNX Runtime is not a Debian package: a packaged build carries its own copy in a private
# folder, found through the executables' search path rather than the environment. An old-style
# RPATH, because the library is opened at run time from inside Qt, and only DT_RPATH (not
# DT_RUNPATH) of the executable is searched for such a late load.
set(TW_PRIVATE_LIBDIR lib/tarnwick)
if(TARNWICK_PACKAGED AND UNIX AND NOT APPLE)
    file(RELATIVE_PATH tw_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${TW_PRIVATE_LIBDIR})
    foreach(program tarnwick tarnwick-cli)
        set_target_properties(${program} PROPERTIES INSTALL_RPATH "\$ORIGIN/${tw_bin_to_lib}")
        target_link_options(${program} PRIVATE -Wl,--disable-new-dtags)
    endforeach()
    # The command-line helper lives in that folder itself.
    set_target_properties(tarnwick-cli-helper PROPERTIES INSTALL_RPATH "\$ORIGIN")
    target_link_options(tarnwick-cli-helper PRIVATE -Wl,--disable-new-dtags)
endif()

install(TARGETS tarnwick tarnwick-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# tarnwick-cli looks for its helper beside itself, then in ../lib/tarnwick.
if(UNIX AND NOT APPLE)
    install(TARGETS tarnwick-cli-helper RUNTIME DESTINATION ${TW_PRIVATE_LIBDIR})
else()
    install(TARGETS tarnwick-cli-helper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnwick/assets
    PATTERN "README.md" EXCLUDE PATTERN "ARTISTS" EXCLUDE)

if(NOT (UNIX AND NOT APPLE))
    return()
endif()

if(TARNWICK_PACKAGED AND TW_HAVE_ORT AND IMAGE_RECOGNITION_ENABLED)
    install(FILES ${TARNWICK_ONNXRUNTIME_DIR}/lib/libonnxruntime.so
        DESTINATION ${TW_PRIVATE_LIBDIR} RENAME libonnxruntime.so.1
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# Desktop integration: the menu entry, the icons and the software-centre description.
set(TW_APP_ID app.tarnwick.Tarnwick)
install(FILES packaging/linux/tarnwick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    RENAME ${TW_APP_ID}.desktop)
configure_file(packaging/linux/tarnwick.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/packaging/${TW_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${TW_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Only the sizes the hicolor theme indexes; 20 and 40 px exist for Windows' icon file.
foreach(size 16 24 32 48 64 128 256)
    install(FILES assets/app_icons/tarnwick-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tarnwick.png)
endforeach()

# The private ONNX Runtime is Microsoft's own build, which links curl and mbedTLS in; Debian
# packages neither that runtime nor a build without them, so lintian is told it is meant.
install(FILES packaging/linux/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME tarnwick)

# Manual pages, compressed as Debian wants them.
foreach(page tarnwick.1 tarnwick-cli.1)
    configure_file(packaging/linux/${page}.in ${CMAKE_BINARY_DIR}/packaging/man/${page} @ONLY)
endforeach()

# Licences and credits, in Debian's places.
set(TW_DOC_STAGE ${CMAKE_BINARY_DIR}/packaging/doc)
file(MAKE_DIRECTORY ${TW_DOC_STAGE})
configure_file(packaging/linux/copyright.in ${TW_DOC_STAGE}/copyright @ONLY)
install(FILES ${TW_DOC_STAGE}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES assets/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME assets.md)
install(FILES assets/pieces/ARTISTS DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME pieces-ARTISTS)
install(FILES assets/recognition/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
    RENAME recognition-model.md)
# Debian wants the changelog compressed, reproducibly (no name or time in the header).
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
    configure_file(packaging/linux/changelog.in ${TW_DOC_STAGE}/changelog @ONLY)
    add_custom_command(OUTPUT ${TW_DOC_STAGE}/changelog.gz
        COMMAND ${GZIP_PROGRAM} -9nf -k ${TW_DOC_STAGE}/changelog
        DEPENDS ${TW_DOC_STAGE}/changelog)
    set(tw_man ${CMAKE_BINARY_DIR}/packaging/man)
    add_custom_command(OUTPUT ${tw_man}/tarnwick.1.gz ${tw_man}/tarnwick-cli.1.gz
        COMMAND ${GZIP_PROGRAM} -9nf -k ${tw_man}/tarnwick.1 ${tw_man}/tarnwick-cli.1
        DEPENDS ${tw_man}/tarnwick.1 ${tw_man}/tarnwick-cli.1)
    add_custom_target(tw_package_docs ALL
        DEPENDS ${TW_DOC_STAGE}/changelog.gz ${tw_man}/tarnwick.1.gz ${tw_man}/tarnwick-cli.1.gz)
    install(FILES ${TW_DOC_STAGE}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${tw_man}/tarnwick.1.gz ${tw_man}/tarnwick-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vexmoor")
set(CPACK_PACKAGE_CONTACT "Vexmoor <tarnwick@tarnwick.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chess game review, training and play against Stockfish")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwick reviews every move of a chess game with a local Stockfish engine,
labels each move and gives the game an accuracy figure; an AI coach answers
questions about the game. Play the engine at a chosen strength with clocks,
solve puzzles and read a position from a board screenshot. The interface
speaks Simplified Chinese and English.")
set(CPACK_PACKAGE_FILE_NAME tarnwick_${PROJECT_VERSION}_amd64)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": Debian keeps that section's programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarnwick.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${TW_PRIVATE_LIBDIR})
# What no shared library names: the engine, the fonts the interface needs and Qt's plug-in
# for the game library's database.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "stockfish, fonts-noto-cjk, fonts-noto-color-emoji, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
