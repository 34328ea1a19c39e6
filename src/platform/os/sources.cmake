set(SOURCES
  Log.cpp
  Files.cpp
  Preferences.cpp
  Process.cpp
  ProcessPlan.cpp
  ProcessRun.cpp
  ProcessSpawn.cpp
  ProcessTracked.cpp
  ProcessWait.cpp
  TextFormat.cpp
  JsonNesting.cpp
  LockFile.cpp
  Mail.cpp
  Secrets.cpp
)
# Mail goes through libcurl's SMTP client; the password store uses the Secret Service
# through libsecret when it is installed (the file store alone otherwise).
set(LIBS PkgConfig::CURL)
if(TARGET PkgConfig::SECRET)
  list(APPEND LIBS PkgConfig::SECRET)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Secrets.cpp
    PROPERTIES COMPILE_DEFINITIONS HALOCAST_HAVE_LIBSECRET=1)
endif()
