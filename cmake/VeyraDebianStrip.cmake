# Run by CPack between installing into its staging folder and packing: strips the programs
# and the library as dh_strip does, symbols and the .comment and .note sections removed
# (a shared library keeps what linking needs).
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46") # ELF
    continue()
  endif()
  set(how --strip-all)
  if(file MATCHES "\\.so$")
    set(how --strip-unneeded)
  endif()
  execute_process(COMMAND ${CPACK_VEYRA_STRIP} ${how} --remove-section=.comment --remove-section=.note ${file}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CPACK_VEYRA_STRIP} failed on ${file}")
  endif()
endforeach()
