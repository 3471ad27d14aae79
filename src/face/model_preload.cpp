#include "face/model_preload.h"

#include "app/l10n.h"
#include "app/log.h"
#include "base/number_text.h"
#include "face/face_analyzer.h"
#include "face/face_scan.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"

namespace kestran {

void preloadModels(FaceScanContext& context)
{
    context.queue.post([&context] {
        FaceAnalyzer& analyzer = context.analyzer;
        const double start = context.clock.uptime();
        const bool ready = analyzer.preload();
        const std::string took = fixedText(context.clock.uptime() - start, 1);
        if (ready)
            context.log.add(
                analyzer.descriptorModel().kind == DescriptorModel::Kind::ready
                    ? L("ЛИЦО: модель лица готова за %@ с — лицо можно проверять", took)
                    : L("ЛИЦО: распознавание лица готово за %@ с, но без модели лица — лица "
                        "различаются плохо",
                        took));
        context.main.post([&analyzer] { analyzer.preloaded.emit(); });
    });
}

} // namespace kestran
