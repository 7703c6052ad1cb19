// Property lists, in the old text format and in XML.
#include "FuzzInput.h"
#include "support/PropertyListReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tovrin::PropertyListReader::read(tovrin::fuzz::bytes(data, size));
    return 0;
}
