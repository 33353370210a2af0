# Run by `cmake --install`: strips the installed vn and installs the manual
# pages and shell completion scripts that the built vn writes. Expects
# vn_binary (the built executable), vn_work (a scratch directory), vn_strip,
# vn_bindir, vn_mandir and vn_datadir (relative to the prefix).

set(installed "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${vn_bindir}/vn")
# Nearly all of the linked file is debug information, which costs every start
# more than an offline command does.
if(vn_strip)
  execute_process(COMMAND "${vn_strip}" "${installed}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${installed}")
  endif()
endif()

# A configuration of its own, so the installer's settings change nothing.
file(REMOVE_RECURSE "${vn_work}")
file(MAKE_DIRECTORY "${vn_work}/config" "${vn_work}/man1")
function(vn_output out)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "VORNA_CLI_CONFIG_DIR=${vn_work}/config" VORNA_CLI_NO_UPDATE_NOTIFIER=1
            "${vn_binary}" ${ARGN}
    OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "vn ${ARGN} failed: ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# `vn man` writes the whole manual as one stream; each page starts with ".nh"
# before its ".TH" line, whose title names the file (VN\-ISSUE\-LIST is
# vn-issue-list.1).
vn_output(rest man)
set(pages)
while(NOT rest STREQUAL "")
  string(SUBSTRING "${rest}" 1 -1 after)
  string(FIND "${after}" "\n.nh\n.TH \"" at)
  if(at EQUAL -1)
    set(page "${rest}")
    set(rest "")
  else()
    math(EXPR cut "${at} + 2")
    string(SUBSTRING "${rest}" 0 ${cut} page)
    string(SUBSTRING "${rest}" ${cut} -1 rest)
  endif()
  if(NOT page MATCHES "^\\.nh\n\\.TH \"([^\"]+)\"")
    message(FATAL_ERROR "vn man wrote a page that does not start with its title")
  endif()
  string(REPLACE "\\-" "-" name "${CMAKE_MATCH_1}")
  string(TOLOWER "${name}" name)
  file(WRITE "${vn_work}/man1/${name}.1" "${page}")
  list(APPEND pages "${vn_work}/man1/${name}.1")
endwhile()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${vn_mandir}/man1" TYPE FILE FILES ${pages})

# Where each shell looks for completions below a prefix.
vn_output(bash completion bash)
vn_output(zsh completion zsh)
vn_output(fish completion fish)
file(WRITE "${vn_work}/bash/vn" "${bash}")
file(WRITE "${vn_work}/zsh/_vn" "${zsh}")
file(WRITE "${vn_work}/fish/vn.fish" "${fish}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${vn_datadir}/bash-completion/completions" TYPE FILE
     FILES "${vn_work}/bash/vn")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${vn_datadir}/zsh/site-functions" TYPE FILE
     FILES "${vn_work}/zsh/_vn")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${vn_datadir}/fish/vendor_completions.d" TYPE FILE
     FILES "${vn_work}/fish/vn.fish")
