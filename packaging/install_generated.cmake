# Runs at install time, so that the paths written into these files follow the
# prefix of that install (cmake --install --prefix, or /usr in a package).
# Set by the caller: QUON_PACKAGING_DIR, QUON_GENERATED_DIR, QUON_INSTALL_PART.
set(QUON_BIN_DIR "${CMAKE_INSTALL_PREFIX}/bin")
# /usr installs keep their configuration in /etc, every other prefix its own etc/.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(QUON_ETC_DIR "/etc")
else()
  set(QUON_ETC_DIR "${CMAKE_INSTALL_PREFIX}/etc")
endif()

function(quon_install_generated template destination name)
  set(generated "${QUON_GENERATED_DIR}/${template}/${name}")
  configure_file("${QUON_PACKAGING_DIR}/${template}" "${generated}" @ONLY)
  file(INSTALL "${generated}" DESTINATION "${destination}")
endfunction()

if(QUON_INSTALL_PART STREQUAL "quon")
  set(QUON_BINARY "${QUON_BIN_DIR}/quon")
  quon_install_generated(app.quon.Quon.dbus-service.in "${CMAKE_INSTALL_PREFIX}/share/dbus-1/services"
                         app.quon.Quon.service)
  set(QUON_BINARY "quon")
  set(QUON_ICON "app.quon.Quon")
  quon_install_generated(app.quon.Quon.autostart.desktop.in "${QUON_ETC_DIR}/xdg/autostart" app.quon.Quon.desktop)
elseif(QUON_INSTALL_PART STREQUAL "quon-relay")
  set(QUON_RELAY_BINARY "${QUON_BIN_DIR}/quon-relay")
  set(QUON_RELAY_DOC_DIR "${CMAKE_INSTALL_PREFIX}/share/doc/quon-relay")
  quon_install_generated(quon-relay.service.in "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" quon-relay.service)
  file(INSTALL "${QUON_PACKAGING_DIR}/quon-relay.default" DESTINATION "${QUON_ETC_DIR}/default"
       RENAME quon-relay)
endif()
