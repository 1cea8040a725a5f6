# The application shell: menus, onboarding, settings, launch warm-up, update checks and the
# getting-started video, as one library the application and the shell tests link: the sources of
# the Onboarding, Settings and Shell folders.
file(GLOB_RECURSE DOSSIO_SHELL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/Onboarding/*.cpp ${CMAKE_CURRENT_LIST_DIR}/Onboarding/*.h
  ${CMAKE_CURRENT_LIST_DIR}/Settings/*.cpp ${CMAKE_CURRENT_LIST_DIR}/Settings/*.h
  ${CMAKE_CURRENT_LIST_DIR}/Shell/*.cpp ${CMAKE_CURRENT_LIST_DIR}/Shell/*.h)
add_library(dossio_shell STATIC ${DOSSIO_SHELL_SOURCES})
add_library(Dossio::Shell ALIAS dossio_shell)
target_include_directories(dossio_shell PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dossio_shell
  PUBLIC Dossio::Core Dossio::Updates Dossio::MainWindow Qt6::Widgets Qt6::Network Qt6::Multimedia Qt6::MultimediaWidgets Qt6::Svg Dossio::BuildOptions)

# The onboarding picture; the symbols come with Dossio::MainWindow (":/Symbols/<name>.svg").
qt_add_resources(dossio_shell "dossio_shell_resources"
  PREFIX "/"
  BASE ${CMAKE_CURRENT_LIST_DIR}/../Resources
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/../Resources/OnboardingRecap.svg)

# The application's icon, for when the icon theme has none installed.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../../packaging/linux/dossio.svg
  PROPERTIES QT_RESOURCE_ALIAS ApplicationIcon.svg)
qt_add_resources(dossio_shell "dossio_application_icon"
  PREFIX "/"
  FILES ${CMAKE_CURRENT_LIST_DIR}/../../packaging/linux/dossio.svg)
