# Installation and the Debian package.
#
# `cmake --install` lays the program out as a distribution does: executables in bin/,
# the manual in share/linkharbor/help/, the desktop entry, the AppStream metainfo, the
# icons of the hicolor theme, the man pages and the bash completion in their usual
# places under share/. Every user of such an install keeps their sites in
# ~/.local/share/Linkharbor/.
#
# The "ownfolder" component, left out of a plain install and of the package, is the
# layout of scripts/run.sh: both executables and the manual in one folder of the
# program's own, with sites.dat beside them, and the desktop, icon, man and completion
# files under share/ in that folder for the script to link into the user's places:
#     cmake --install build --prefix ~/.local/share/linkharbor --component ownfolder

include(GNUInstallDirs)

set(lh_dist ${CMAKE_BINARY_DIR}/dist)

# Files made from templates: the desktop entry (the installed one starts the program
# from the PATH) and the metainfo with the project's version.
set(EXEC linkharbor)
configure_file(${CMAKE_SOURCE_DIR}/share/linkharbor.desktop.in ${lh_dist}/${LH_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/share/linkharbor.metainfo.xml.in ${lh_dist}/${LH_APP_ID}.metainfo.xml @ONLY)

# Man pages are installed compressed, as Debian keeps them.
set(lh_man_pages linkharbor.1 linkharbor-cli.1)
set(lh_man_gz)
foreach(page ${lh_man_pages})
    add_custom_command(
        OUTPUT ${lh_dist}/${page}.gz
        COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/share/man/${page} > ${lh_dist}/${page}.gz
        DEPENDS ${CMAKE_SOURCE_DIR}/share/man/${page}
        VERBATIM)
    list(APPEND lh_man_gz ${lh_dist}/${page}.gz)
endforeach()
add_custom_target(lh_man ALL DEPENDS ${lh_man_gz})

# What an install needs built, for scripts that build only the program.
add_custom_target(lh_program DEPENDS linkharbor-cli lh_man)
if(LH_BUILD_APP)
    add_dependencies(lh_program linkharbor lh_help)
endif()

set(lh_icon_sizes 16 22 24 32 48 64 128 256)

# The distribution layout.
install(TARGETS linkharbor-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${lh_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES share/bash-completion/linkharbor-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT program)
if(LH_BUILD_APP)
    install(TARGETS linkharbor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
    install(DIRECTORY help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/linkharbor/help COMPONENT program)
    install(FILES ${lh_dist}/${LH_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
            COMPONENT program)
    install(FILES ${lh_dist}/${LH_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
            COMPONENT program)
    foreach(size ${lh_icon_sizes})
        install(FILES share/icons/hicolor/${size}x${size}/apps/linkharbor.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT program)
    endforeach()
    install(FILES share/linkharbor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            COMPONENT program)
endif()

# The layout of scripts/run.sh: one folder of the program's own.
install(TARGETS linkharbor-cli RUNTIME DESTINATION . COMPONENT ownfolder EXCLUDE_FROM_ALL)
install(FILES ${lh_man_gz} DESTINATION share/man/man1 COMPONENT ownfolder EXCLUDE_FROM_ALL)
install(FILES share/bash-completion/linkharbor-cli DESTINATION share/bash-completion/completions
        COMPONENT ownfolder EXCLUDE_FROM_ALL)
if(LH_BUILD_APP)
    install(TARGETS linkharbor RUNTIME DESTINATION . COMPONENT ownfolder EXCLUDE_FROM_ALL)
    install(DIRECTORY help/ DESTINATION help COMPONENT ownfolder EXCLUDE_FROM_ALL)
    install(FILES share/linkharbor.desktop.in ${lh_dist}/${LH_APP_ID}.metainfo.xml DESTINATION share
            COMPONENT ownfolder EXCLUDE_FROM_ALL)
    install(DIRECTORY share/icons DESTINATION share COMPONENT ownfolder EXCLUDE_FROM_ALL)
    install(FILES share/linkharbor.svg DESTINATION share/icons/hicolor/scalable/apps
            COMPONENT ownfolder EXCLUDE_FROM_ALL)
endif()

# The Debian package: `cmake --build build --target package` writes
# build/linkharbor_VERSION-1_ARCH.deb. The libraries it needs come from
# dpkg-shlibdeps; the rest are what the program needs at run time beyond them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME linkharbor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Linkharbor developers")
set(CPACK_PACKAGE_CONTACT "Linkharbor developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find files on web sites and download the ones you choose")
set(CPACK_PACKAGE_DESCRIPTION
    "Linkharbor keeps a list of web sites, scans a site from its starting page to the depth
you choose and lists the file links it finds, with their types and sizes. The files you
check are downloaded into a folder tree made from each address. linkharbor-cli runs
the same scans and downloads from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs Qt's platform plugins (xcb, wayland) to open at all; file types are
# named from the shared MIME database; HTTPS needs the system's certificate authorities;
# the last scans are kept through Qt SQL's SQLite driver, a plugin loaded at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite, shared-mime-info, ca-certificates")
# The manual opens in the desktop's browser through xdg-open; without it, in the
# program's own help window.
# chromium-headless-shell runs page scripts (an option of a site, scan --render); without it
# the option is off and says what to install.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, chromium-headless-shell")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)
