# Fails when an object that runs inside the WorkSegment refers to static
# data: while the engine runs, DS is the WorkSegment, so such a reference
# would read the wrong memory. Calls (PC-relative) and the addresses of code
# are fine.
foreach(object ${OBJECTS})
  execute_process(COMMAND ${OBJDUMP} -r ${object} OUTPUT_VARIABLE relocations RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${relocations}")
  foreach(line ${lines})
    if(line MATCHES "R_386_(32|16|8)[ \t]+([^ \t]+)")
      set(target ${CMAKE_MATCH_2})
      if(NOT target MATCHES "^\\.text" AND NOT target MATCHES "^engine(Read|Write)Thunk$")
        message(FATAL_ERROR "${object} refers to static data (${target}); the engine must keep everything in the WorkSegment")
      endif()
    endif()
  endforeach()
endforeach()
