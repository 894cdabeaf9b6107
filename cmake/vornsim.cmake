# vorn-sim MACHINE [vorn arguments]: the client on a simulated machine.
# Built by every build (scripts/build.sh shows a simulated machine where
# this one has no storage below the root), beside vorn so that it loads the
# same libsetup.so, and linked like it plus the simulated machine. Never
# installed: vorn itself never picks its platform.
add_executable(vorn-sim
  ${CMAKE_SOURCE_DIR}/sim/vornsim/vornsim.cpp
  ${CMAKE_SOURCE_DIR}/sim/vornsim/simscripthook.cpp)
get_property(_vorn_libs GLOBAL PROPERTY VORN_MODULE_LIBS)
set(_whole "")
foreach(lib ${_vorn_libs})
  list(APPEND _whole "$<TARGET_FILE:${lib}>")
  add_dependencies(vorn-sim ${lib})
endforeach()
target_link_libraries(vorn-sim PRIVATE -Wl,--whole-archive ${_whole} -Wl,--no-whole-archive ${_vorn_libs})
target_link_libraries(vorn-sim PRIVATE vorn_sim setup nlohmann_json::nlohmann_json Threads::Threads ${CMAKE_DL_LIBS})
set_target_properties(vorn-sim PROPERTIES
  BUILD_RPATH "$ORIGIN"
  INSTALL_RPATH "$ORIGIN"
  BUILD_WITH_INSTALL_RPATH ON)
target_link_options(vorn-sim PRIVATE "LINKER:--disable-new-dtags")
vorn_exports_for_client(vorn-sim)
# The simulated machine now builds in optimised builds too, where GCC 12
# reports false -Warray-bounds and -Wstringop-overread in vector inserts
# that follow an initializer list (the sim's INQUIRY page builders).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(vorn_sim PRIVATE -Wno-array-bounds -Wno-stringop-overread)
endif()
