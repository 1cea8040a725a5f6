# Installing as a Linux desktop application: the programs in bin, the desktop entry in
# share/applications, the icon in the hicolor theme, the bundled resources in share/dossio.
# Included after every target is defined.
include(GNUInstallDirs)

# Every program installed beside the application, by target name: a helper program (such as a
# worker process) joins this list. Targets that the build options leave out are skipped.
set(DOSSIO_INSTALLED_PROGRAMS dossio dossio-document-reader)
foreach(program IN LISTS DOSSIO_INSTALLED_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(TARGET dossio)
  # Named after the application id, as desktop environments expect.
  set(DOSSIO_EXECUTABLE_NAME dossio)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/dossio.desktop.in
                 ${PROJECT_BINARY_DIR}/packaging/${DOSSIO_BUNDLE_IDENTIFIER}.desktop @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${DOSSIO_BUNDLE_IDENTIFIER}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/dossio.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${DOSSIO_BUNDLE_IDENTIFIER}.svg)
  # The program reads its compiled-in copies (":/..."); these are the same files for the user
  # and for packagers.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/Dossio/Resources/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/dossio)
endif()
