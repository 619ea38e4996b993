// The extraction core's file scanner as the command's parts name it.
#pragma once

#include "FileScanner.h"

namespace emailextract {

using extract::Address;
using extract::AddressSink;
using extract::FileScanner;
using extract::kNoOffset;
using extract::kSniffSize;
using extract::ScanOptions;
using extract::ScanResult;

}  // namespace emailextract
