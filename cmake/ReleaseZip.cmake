# Run by CPack after it has made the zip. CPack records each file's times, owner and the order in
# which the folder lists them, which differ from one build to the next; the zip is written again
# with the same contents, in a fixed order, with the time of the release and nothing else about
# the build. The time is SOURCE_DATE_EPOCH when set, else the last commit's.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CPACK_MIZUVANE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE _epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _failed)
  if(_failed)
    message(FATAL_ERROR "no commit to take the release's time from: set SOURCE_DATE_EPOCH")
  endif()
endif()
foreach(_zip IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND python3 ${CPACK_MIZUVANE_SOURCE_DIR}/cmake/reproducible_zip.py
                          ${_zip} ${_epoch} RESULT_VARIABLE _failed)
  if(_failed)
    message(FATAL_ERROR "could not rewrite ${_zip}")
  endif()
endforeach()
