# The application shell: menus, onboarding, settings, launch warm-up, update checks and the
# getting-started video, as one library the application and the shell tests link.
set(DOSSIO_SHELL_SOURCES
  AboutDialog.cpp AboutDialog.h
  CustomFieldSheet.cpp CustomFieldSheet.h
  CustomFieldsSettings.cpp CustomFieldsSettings.h
  GettingStartedVideo.cpp GettingStartedVideo.h
  LaunchModelWarmUp.cpp LaunchModelWarmUp.h
  MenuCommands.cpp MenuCommands.h
  ModelsSettings.cpp ModelsSettings.h
  OnboardingFlag.cpp OnboardingFlag.h
  OnboardingGate.cpp OnboardingGate.h
  OnboardingPrimaryButton.cpp OnboardingPrimaryButton.h
  OnboardingState.cpp OnboardingState.h
  OnboardingViews.cpp OnboardingViews.h
  OnboardingWindow.cpp OnboardingWindow.h
  SettingsWindow.cpp SettingsWindow.h
  ShellStyle.cpp ShellStyle.h
  ShellWindows.cpp ShellWindows.h
  UpdaterViewModel.cpp UpdaterViewModel.h
  VideoPlayerControls.cpp VideoPlayerControls.h)
list(TRANSFORM DOSSIO_SHELL_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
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
