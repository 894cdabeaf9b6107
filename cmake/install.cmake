# cmake --install: vorn and libsetup.so side by side in libexec/vorn (vorn
# loads the libsetup.so beside it: run path $ORIGIN, which the loader takes
# from the executable's real path), bin/vorn a link to it, the manual page
# and bash completion. vorn-sim and the tests are never installed.
include(GNUInstallDirs)
set(VORN_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/vorn)
install(TARGETS vorn RUNTIME DESTINATION ${VORN_INSTALL_PROGRAM_DIR})
install(TARGETS setup LIBRARY DESTINATION ${VORN_INSTALL_PROGRAM_DIR})
file(RELATIVE_PATH _vorn_link_target ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${VORN_INSTALL_PROGRAM_DIR}/vorn)
install(CODE "
  set(_bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${_bindir}\")
  file(REMOVE \"\${_bindir}/vorn\")
  file(CREATE_LINK \"${_vorn_link_target}\" \"\${_bindir}/vorn\" SYMBOLIC)
  message(STATUS \"Installing: \${_bindir}/vorn -> ${_vorn_link_target}\")
")
install(FILES ${CMAKE_SOURCE_DIR}/client/doc/vorn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/client/completion/vorn
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
