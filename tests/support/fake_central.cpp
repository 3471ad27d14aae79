#include "fake_central.h"

namespace kestran {

std::vector<Uuid> FakeCentral::retrieve(const std::vector<Uuid>& ids)
{
    std::vector<Uuid> out;
    for (const auto& id : ids)
        if (systemKnows.contains(id))
            out.push_back(id);
    return out;
}

std::vector<Uuid> FakeCentral::retrieveConnected(const Uuid&)
{
    return {connectedWithService.begin(), connectedWithService.end()};
}

PeerState FakeCentral::peerState(const Uuid& peer) const
{
    const auto it = states.find(peer);
    return it == states.end() ? PeerState::disconnected : it->second;
}

void FakeCentral::write(const Uuid& peer, const Uuid&, const Bytes& value)
{
    calls.push_back("write " + peer.text());
    written.push_back(value);
}

} // namespace kestran
