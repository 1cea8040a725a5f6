# Parts of the main window that the window places: the filename template editor and its
# custom-field sheet, the filename feedback controls and popover, the document previews with their
# zoom commands, the Quick Look window and the window bridges. Kept as a source list of its own
# so it can join the main window's library as one list.
set(DOSSIO_MAINWINDOW_COMPONENT_SOURCES
  ComponentSymbols.cpp ComponentSymbols.h
  CustomTemplateTokenSheet.cpp CustomTemplateTokenSheet.h
  FilenameFeedbackPopover.cpp FilenameFeedbackPopover.h
  FilenameFeedbackToolbarView.cpp FilenameFeedbackToolbarView.h
  FilenameTemplateMapping.cpp FilenameTemplateMapping.h
  FilenameTemplateView.cpp FilenameTemplateView.h
  MainWindowVisibilityConfigurator.cpp MainWindowVisibilityConfigurator.h
  PDFPreviewView.cpp PDFPreviewView.h
  PreviewZoomCommands.cpp PreviewZoomCommands.h
  PreviewZoomMath.cpp PreviewZoomMath.h
  PreviewZoomToolbarView.cpp PreviewZoomToolbarView.h
  QuickLookPreviewPresenter.cpp QuickLookPreviewPresenter.h
  QuickLookPreviewWindow.cpp QuickLookPreviewWindow.h
  TableDoubleClickBridge.cpp TableDoubleClickBridge.h
  WidthFittingImageScrollView.cpp WidthFittingImageScrollView.h
  WidthFittingPDFView.cpp WidthFittingPDFView.h
  WindowChromeConfigurator.cpp WindowChromeConfigurator.h
  ZoomableImageDocumentView.cpp ZoomableImageDocumentView.h)
list(TRANSFORM DOSSIO_MAINWINDOW_COMPONENT_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

add_library(dossio_mainwindow_components STATIC ${DOSSIO_MAINWINDOW_COMPONENT_SOURCES})
add_library(Dossio::MainWindowComponents ALIAS dossio_mainwindow_components)
target_include_directories(dossio_mainwindow_components PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dossio_mainwindow_components PUBLIC
  Dossio::Core Dossio::InlineTokenField Qt6::Widgets Qt6::Pdf Qt6::PdfWidgets
  Dossio::BuildOptions)
