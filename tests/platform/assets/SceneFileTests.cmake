halocast_test(test_platform_scenefile
  SOURCES SceneFileTest.cpp
  LIBS halocast::capture halocast::platform
  LABELS badinput)
