# Sources of the main window, its state and its search worker; added to app_lib.
target_sources(app_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_state.h
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window.h
  ${CMAKE_CURRENT_LIST_DIR}/main_window_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_pending.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_results.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_anchors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_pane_splitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_thread.h
)
