# The message template from the sources (xgettext); then, with MSGMERGE,
# each catalogue brought up to date with it, or, with MSGCMP, each checked
# to translate every message of it (fails naming the ones missing).
set(sources)
foreach(folder ${FOLDERS})
  file(GLOB_RECURSE found ${folder}/*.cpp ${folder}/*.h)
  list(APPEND sources ${found})
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)
execute_process(COMMAND ${XGETTEXT} ${ARGS} -o ${POT} ${sources} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "xgettext failed")
endif()
foreach(language ${LANGUAGES})
  if(MSGMERGE)
    execute_process(COMMAND ${MSGMERGE} --quiet --update --backup=none --no-location
                            --sort-output ${PO_DIR}/${language}.po ${POT}
                    RESULT_VARIABLE failed)
  else()
    execute_process(COMMAND ${MSGCMP} ${PO_DIR}/${language}.po ${POT} RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "the catalogue ${language}.po does not translate every message")
  endif()
endforeach()
