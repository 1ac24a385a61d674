// (start-up tests follow)
#include <gtest/gtest.h>
