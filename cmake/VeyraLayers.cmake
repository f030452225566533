# The libraries without a window run where there is no display (veyractl, a station service):
# nothing they link, directly or through another library, may pull in Qt's GUI, the window or
# its language manager.
function(veyra_refuse_gui_links core target)
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links interface_links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(link MATCHES "^Qt6::(Gui|Widgets|Charts)$" OR link STREQUAL "veyra_ui" OR link STREQUAL "veyra_i18n")
      message(FATAL_ERROR "${core} must stay Qt-Core-only, but ${target} links ${link}")
    endif()
    if(TARGET ${link} AND NOT link MATCHES "^Qt6::")
      veyra_refuse_gui_links(${core} ${link})
    endif()
  endforeach()
endfunction()

# Checks each of the given targets that exists; call it once every folder has added its links
# (cmake_language(DEFER)).
function(veyra_check_core_targets)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      veyra_refuse_gui_links(${target} ${target})
    endif()
  endforeach()
endfunction()
