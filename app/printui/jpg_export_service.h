#pragma once

// Stand-in until JPEG export is built: created at start-up without state,
// and registered.

namespace tv {

class JpgExportService
{
};

} // namespace tv
