# Run by cpack once it has made the package (CPACK_POST_BUILD_SCRIPTS): gives every member of the
# .deb's ar archive the mode 100644, the one dpkg-deb writes. CPack copies each member's mode from
# the file it wrote for it, so without this the package would change with the builder's umask.
#
# An ar archive is the line "!<arch>", then each member: a header of 60 characters (name 16, date
# 12, owner 6, group 6, mode 8 in octal, size 10, "`" and a line feed) and its data, padded to an
# even length.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" size)
  set(offset 8)
  while(offset LESS size)
    file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 58 2 end)
    if(NOT end STREQUAL "`\n")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
    endif()
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    math(EXPR mode_offset "${offset} + 40")
    execute_process(COMMAND printf "%-8s" 100644
                    COMMAND dd "of=${deb}" bs=1 seek=${mode_offset} conv=notrunc status=none
                    RESULTS_VARIABLE statuses)
    if(NOT statuses STREQUAL "0;0")
      message(FATAL_ERROR "${deb}: cannot set the mode of the member at byte ${offset}")
    endif()
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
