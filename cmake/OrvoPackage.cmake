# Installation and Debian packages (scripts/package):
#   orvodc-manager  the client, the restore tool and the backup command
#   orvodc-service  the cabinet service stand-in and its systemd unit
# The programs find "Version.dat", "zkblogger.cfg" and the backup command
# beside themselves, so they live together in /usr/lib/orvodc/bin; /usr/bin
# holds links to the two that people start.
set(ORVO_PREFIX_BIN usr/lib/orvodc/bin)
set(_pkg ${PROJECT_SOURCE_DIR}/cmake/package)

install(TARGETS OrvoDCManager dbrestore OrvoDBBackup RUNTIME DESTINATION ${ORVO_PREFIX_BIN} COMPONENT manager)
install(FILES app/Version.dat ${_pkg}/zkblogger.cfg DESTINATION ${ORVO_PREFIX_BIN} COMPONENT manager)
install(FILES ${_pkg}/orvodcmanager.desktop ${_pkg}/orvodc-dbrestore.desktop
        DESTINATION usr/share/applications COMPONENT manager)
set(_icon ${CMAKE_BINARY_DIR}/resources/rc/gen/Resources/logo_big.png)
install(FILES ${_icon} DESTINATION usr/share/icons/hicolor/64x64/apps RENAME orvodcmanager.png COMPONENT manager)
install(FILES ${_icon} DESTINATION usr/share/icons/hicolor/64x64/apps RENAME orvodc-dbrestore.png COMPONENT manager)
set(_links ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${_links})
foreach(_program OrvoDCManager dbrestore)
    file(CREATE_LINK ../lib/orvodc/bin/${_program} ${_links}/${_program} SYMBOLIC)
    install(FILES ${_links}/${_program} DESTINATION usr/bin COMPONENT manager)
endforeach()

install(TARGETS OrvoDCSvc RUNTIME DESTINATION ${ORVO_PREFIX_BIN} COMPONENT service)
install(FILES ${_pkg}/OrvoDCSvc.service DESTINATION lib/systemd/system COMPONENT service)

execute_process(COMMAND gzip -9n -c ${_pkg}/changelog OUTPUT_FILE ${CMAKE_BINARY_DIR}/package-changelog.gz)
foreach(_component manager service)
    install(FILES ${_pkg}/copyright DESTINATION usr/share/doc/orvodc-${_component} COMPONENT ${_component})
    install(FILES ${CMAKE_BINARY_DIR}/package-changelog.gz DESTINATION usr/share/doc/orvodc-${_component}
            RENAME changelog.gz COMPONENT ${_component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME orvodc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brantis")
set(CPACK_PACKAGE_CONTACT "Orvo DC maintainers <support@brantis.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries are found by dpkg-shlibdeps; the SQLite driver of Qt is
# a plugin it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_MANAGER_PACKAGE_NAME orvodc-manager)
set(CPACK_DEBIAN_MANAGER_DESCRIPTION "Operator's client of the Orvo optical-disc archive cabinet
Puts groups of discs into cabinet slots, finds them by keyword, lends and
returns them, and administers users, label templates, cabinet connections
and settings. Also the database restore tool and the backup command.")
set(CPACK_DEBIAN_MANAGER_PACKAGE_DEPENDS "libqt5sql5-sqlite")
set(CPACK_DEBIAN_MANAGER_PACKAGE_CONTROL_EXTRA "${_pkg}/postinst;${_pkg}/postrm")
set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME orvodc-service)
set(CPACK_DEBIAN_SERVICE_DESCRIPTION "Stand-in of the Orvo disc cabinet service
Answers the cabinet service's HTTP/JSON commands on 127.0.0.1:2411 and keeps
the cabinet database, simulating the cabinets, so that the client runs end
to end without hardware.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "libqt5sql5-sqlite")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA "${_pkg}/postinst;${_pkg}/postrm")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
