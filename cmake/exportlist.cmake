# cmake -DNM=nm -DLIBRARY=libsetup.so -DOUTPUT=FILE -P exportlist.cmake
# Writes the dynamic list of what the executable exports to the client
# library: every symbol the library leaves undefined, and every weak or
# unique one it defines itself (inline functions, their static variables,
# template members), which the executable's copy must keep answering as one
# definition for both. FILE is rewritten only when its text changes.
execute_process(COMMAND ${NM} -D ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${LIBRARY} failed (${status})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F ]* ([UwWVuv]) ([^ @]+)")
    list(APPEND names "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name IN LISTS names)
  string(APPEND text "  \"${name}\";\n")
endforeach()
string(APPEND text "};\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
