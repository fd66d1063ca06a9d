# Included by the install step: makes the files that name installed paths and installs them.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(KONTAVO_LAUNCHER "${prefix}/${KONTAVO_LIBEXECDIR}/kontavo/kontavo-start")
set(KONTAVO_BINDIR "${prefix}/${KONTAVO_BINDIR}")
file(RELATIVE_PATH KONTAVO_BIN_FROM_LAUNCHER "${prefix}/${KONTAVO_LIBEXECDIR}/kontavo" "${KONTAVO_BINDIR}")
# systemd reads /lib/systemd/system for packages and /usr/local/lib/systemd/system for local installs.
if(prefix STREQUAL "/usr")
  set(unitdir /lib/systemd/system)
else()
  set(unitdir "${prefix}/lib/systemd/system")
endif()

# A folder of its own for each install, so that two package builds from one tree do not meet.
string(RANDOM LENGTH 8 stage_id)
set(KONTAVO_STAGE "${KONTAVO_STAGE}-${stage_id}")
foreach(name kontavo-i2c kontavo-remote kontavo-board)
  configure_file("${KONTAVO_SOURCE}/${name}.desktop.in" "${KONTAVO_STAGE}/${name}.desktop" @ONLY)
endforeach()
configure_file("${KONTAVO_SOURCE}/kontavo-start.in" "${KONTAVO_STAGE}/kontavo-start" @ONLY)
configure_file("${KONTAVO_SOURCE}/kontavo.service.in" "${KONTAVO_STAGE}/kontavo.service" @ONLY)
configure_file("${KONTAVO_SOURCE}/kontavo-mqtt.service.in" "${KONTAVO_STAGE}/kontavo-mqtt.service" @ONLY)
configure_file("${KONTAVO_SOURCE}/changelog.Debian.in" "${KONTAVO_STAGE}/changelog.Debian" @ONLY)
foreach(program Kontavo_i2c Kontavo_Remote Kontavo_Board Kontavo_Mqtt)
  configure_file("${KONTAVO_SOURCE}/${program}.1" "${KONTAVO_STAGE}/${program}.1" @ONLY)
endforeach()
# Debian keeps manual pages and changelogs compressed, without a time stamp (-n).
foreach(page Kontavo_i2c.1 Kontavo_Remote.1 Kontavo_Board.1 Kontavo_Mqtt.1 changelog.Debian)
  execute_process(COMMAND gzip -9nf "${KONTAVO_STAGE}/${page}" RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "gzip ${page}: ${status}")
  endif()
endforeach()

file(INSTALL "${KONTAVO_STAGE}/kontavo-i2c.desktop" "${KONTAVO_STAGE}/kontavo-remote.desktop"
  "${KONTAVO_STAGE}/kontavo-board.desktop" DESTINATION "${prefix}/${KONTAVO_DATADIR}/applications")
file(INSTALL "${KONTAVO_STAGE}/kontavo-start" DESTINATION "${prefix}/${KONTAVO_LIBEXECDIR}/kontavo"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(INSTALL "${KONTAVO_STAGE}/kontavo.service" "${KONTAVO_STAGE}/kontavo-mqtt.service" DESTINATION "${unitdir}")
file(INSTALL "${KONTAVO_STAGE}/Kontavo_i2c.1.gz" "${KONTAVO_STAGE}/Kontavo_Remote.1.gz"
  "${KONTAVO_STAGE}/Kontavo_Board.1.gz" "${KONTAVO_STAGE}/Kontavo_Mqtt.1.gz" DESTINATION "${prefix}/${KONTAVO_MANDIR}/man1")
file(INSTALL "${KONTAVO_STAGE}/changelog.Debian.gz" DESTINATION "${prefix}/${KONTAVO_DOCDIR}")
file(INSTALL "${KONTAVO_SOURCE}/lintian-overrides" DESTINATION "${prefix}/${KONTAVO_DATADIR}/lintian/overrides"
  RENAME kontavo)
file(REMOVE_RECURSE "${KONTAVO_STAGE}")
