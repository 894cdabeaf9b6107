# cmake -DBENCH=vorn_bench -DMACHINE=name -P smoke.cmake: one repetition of
# the benchmark with --json; fails unless it completes and prints one
# well-formed JSON object with every phase measured.
execute_process(COMMAND ${BENCH} --reps 1 --json ${MACHINE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vorn_bench ended with ${status}\n${out}\n${err}")
endif()
string(JSON machine ERROR_VARIABLE bad GET "${out}" machine)
if(bad)
  message(FATAL_ERROR "vorn_bench printed no JSON object: ${bad}\n${out}")
endif()
foreach(phase cold warm cache-fill cache flash)
  string(JSON runs ERROR_VARIABLE bad GET "${out}" phases ${phase} runs)
  if(bad OR NOT runs EQUAL 1)
    message(FATAL_ERROR "phase ${phase} was not measured: ${bad}\n${out}")
  endif()
  string(JSON commands ERROR_VARIABLE bad GET "${out}" phases ${phase} commands median)
  if(bad)
    message(FATAL_ERROR "phase ${phase} has no command count: ${bad}\n${out}")
  endif()
endforeach()
message(STATUS "vorn_bench on ${machine}: every phase measured")
