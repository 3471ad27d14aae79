#pragma once

namespace kestran {

// One of the application's keychain items: the service name it is found by and the label the
// keyring shows for it. Stored items keep these names across versions.
struct KeychainItemName {
    const char* service;
    const char* label;
};

namespace KeychainNames {

inline constexpr KeychainItemName password{"kestran.password", "KESTRAN — пароль входа"};
inline constexpr KeychainItemName faceProfile{"kestran.face", "KESTRAN — профиль лица"};
inline constexpr KeychainItemName phones{"kestran.phones", "KESTRAN — привязанные iPhone"};

// Every item, in the order the start adopts them.
inline constexpr KeychainItemName all[] = {password, faceProfile, phones};

} // namespace KeychainNames

} // namespace kestran
