#include "obd/obd_module.h"

namespace kx {

const DtcCatalogue& ObdModule::descriptions() {
    if (!loaded_) {
        loaded_ = true;
        catalogue_.addFile(paths_.shipped(DtcCatalogue::ShippedFileName));
        // A workshop's own file adds to the shipped one and wins where both have a code.
        catalogue_.addFile(paths_.StartupFolder / DtcCatalogue::OwnFileName);
    }
    return catalogue_;
}

}  // namespace kx
