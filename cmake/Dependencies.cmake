# Every external dependency with its minimum version, in one place.
# Qt: the core needs Core, Gui, Network, Pdf and Concurrent (work on thread pools); the application
# and its widget libraries add Widgets, DBus, Svg and Multimedia; the tests, and the
# strain benchmark that drives the application's windows, add Test. A fuzz build is the core only.
set(DOSSIO_QT_COMPONENTS Core Gui Network Pdf Concurrent)
if(DOSSIO_BUILD_APP AND NOT DOSSIO_FUZZ)
  list(APPEND DOSSIO_QT_COMPONENTS Widgets DBus Svg Multimedia MultimediaWidgets)
endif()
if((DOSSIO_BUILD_TESTS OR (DOSSIO_BUILD_BENCH AND DOSSIO_BUILD_APP)) AND NOT DOSSIO_FUZZ)
  list(APPEND DOSSIO_QT_COMPONENTS Test)
endif()
find_package(Qt6 6.4 REQUIRED COMPONENTS ${DOSSIO_QT_COMPONENTS})
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
pkg_check_modules(Tesseract REQUIRED IMPORTED_TARGET tesseract>=5.0)
# HEIC/HEIF photos, decoded in the document reader only.
pkg_check_modules(LibHeif REQUIRED IMPORTED_TARGET libheif>=1.15)
if(DOSSIO_BUILD_APP AND NOT DOSSIO_FUZZ)
  # The windows format percentages with the locale's own pattern (ICU's percent formatter).
  find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
endif()
if(DOSSIO_BUILD_TESTS AND NOT DOSSIO_FUZZ)
  find_package(GTest 1.12 REQUIRED)
endif()
if(DOSSIO_BUILD_BENCH AND NOT DOSSIO_FUZZ)
  find_package(benchmark 1.7 QUIET)
endif()
