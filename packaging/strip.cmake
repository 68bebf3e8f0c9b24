# Run by CPack on the tree it has installed, before it packs it: the programs
# lose their symbols and the sections nothing reads (the compilers' names), as
# Debian's own packages are stripped.
foreach(program zandora zandora-cli)
  set(path ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_ZANDORA_BINDIR}/${program})
  execute_process(COMMAND ${CPACK_ZANDORA_STRIP} --remove-section=.comment --remove-section=.note ${path}
                  RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "could not strip ${path}")
  endif()
endforeach()
