# Installing (GNUInstallDirs layout) and the two Debian packages, quon and
# quon-relay, built by scripts/package.
include(GNUInstallDirs)

set(QUON_APP_ID "app.quon.Quon")
set(quon_packaging "${PROJECT_SOURCE_DIR}/packaging")
set(quon_generated "${PROJECT_BINARY_DIR}/packaging")

# The build tree keeps the tray icon where an install does, relative to the
# binary's directory (build/host/../share), so both run without settings.
configure_file("${PROJECT_SOURCE_DIR}/host/resources/quon.png"
               "${PROJECT_BINARY_DIR}/share/icons/hicolor/64x64/apps/${QUON_APP_ID}.png" COPYONLY)

# --- quon -------------------------------------------------------------------
install(TARGETS quon RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT quon)
# The web view's module, which quon loads from here (a path relative to its
# own directory, fixed at configure time). A library, so not executable.
install(TARGETS quon-page LIBRARY DESTINATION "${QUON_PAGE_MODULE_INSTALL_DIR}" COMPONENT quon
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# build/page is also CMake's own directory for page/: take only the built page.
install(FILES "${PROJECT_BINARY_DIR}/page/index.html" "${PROJECT_BINARY_DIR}/page/main.js"
              "${PROJECT_BINARY_DIR}/page/style.css"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/quon/page" COMPONENT quon)
install(FILES "${PROJECT_SOURCE_DIR}/host/resources/quon.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps" RENAME "${QUON_APP_ID}.png" COMPONENT quon)

set(QUON_BINARY "quon")
set(QUON_ICON "${QUON_APP_ID}")
configure_file("${quon_packaging}/${QUON_APP_ID}.desktop.in" "${quon_generated}/applications/${QUON_APP_ID}.desktop"
               @ONLY)
install(FILES "${quon_generated}/applications/${QUON_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT quon)
install(FILES "${quon_packaging}/${QUON_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo"
        COMPONENT quon)

# --- quon-relay -------------------------------------------------------------
install(TARGETS quon-relay RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT quon-relay)
install(FILES "${PROJECT_SOURCE_DIR}/relay/README.md" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/quon-relay"
        COMPONENT quon-relay)

# Files that name install paths (the D-Bus service, the autostart entry, the
# systemd unit and its options) are written at install time for that prefix.
foreach(part quon quon-relay)
  install(CODE "set(QUON_PACKAGING_DIR \"${quon_packaging}\")
    set(QUON_GENERATED_DIR \"${quon_generated}/installed\")
    set(QUON_INSTALL_PART \"${part}\")
    include(\"${quon_packaging}/install_generated.cmake\")" COMPONENT ${part})
endforeach()

# Debian's own files for each package: copyright, a compressed changelog and
# the configuration files in /etc that an upgrade must not overwrite.
file(MAKE_DIRECTORY "${quon_generated}/debian")
execute_process(COMMAND gzip -9nc "${quon_packaging}/debian/changelog.Debian"
                OUTPUT_FILE "${quon_generated}/debian/changelog.Debian.gz")
foreach(part quon quon-relay)
  install(FILES "${quon_packaging}/debian/copyright" "${quon_generated}/debian/changelog.Debian.gz"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${part}" COMPONENT ${part})
  string(TOUPPER "${part}" upper)
  configure_file("${quon_packaging}/debian/${part}.conffiles" "${quon_generated}/debian/${part}/conffiles" COPYONLY)
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA "${quon_generated}/debian/${part}/conffiles")
endforeach()

# --- Debian packages (CPack) ---------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quon")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Quon maintainers <maintainers@users.noreply.c-seed-6c13299c.example>")
if(NOT CPACK_PACKAGE_DIRECTORY)
  set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL quon quon-relay)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE "quon")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_QUON_PACKAGE_NAME "quon")
set(CPACK_DEBIAN_QUON_PACKAGE_SECTION "x11")
# Tools that Quon runs rather than links, which shlibdeps cannot see: the desktop
# entry's actions call `gapplication`, the clipboard goes through `xclip`, and
# nearby play on the LAN needs the mDNS daemon.
set(CPACK_DEBIAN_QUON_PACKAGE_DEPENDS "libglib2.0-bin, xclip")
set(CPACK_DEBIAN_QUON_PACKAGE_RECOMMENDS "avahi-daemon")
# CPack indents the long description itself.
set(CPACK_DEBIAN_QUON_DESCRIPTION "quick two-player games while coding agents work
Quon lives in the tray. When Claude Code or Codex has been busy for a few
seconds, a small card offers rock-paper-scissors, three-minute chess,
tic-tac-toe or blackjack against a colleague, someone nearby, another Quon
on the local network, or a bot.")
set(CPACK_DEBIAN_QUON-RELAY_PACKAGE_NAME "quon-relay")
set(CPACK_DEBIAN_QUON-RELAY_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_QUON-RELAY_DESCRIPTION "relay service for Quon players across networks
Keeps a roster per office, forwards moves between players who are not on
one network, serves invitation pages and takes feedback. Runs as a systemd
service with a dynamic user; its options live in /etc/default/quon-relay.")
include(CPack)
