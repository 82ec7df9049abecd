# The engine's size record: after every link the final file size is written into the record of
# its ".vt_res" section (core/ExeData.h), so the engine tells data appended to it (vtappend).
add_dependencies(vantir vtexesize)
add_custom_command(TARGET vantir POST_BUILD
  COMMAND $<TARGET_FILE:vtexesize> $<TARGET_FILE:vantir>
  COMMENT "Size record of the engine"
  VERBATIM)
