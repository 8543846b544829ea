#include "readers/qr/QRFinderSearch.h"

#include <gtest/gtest.h>
