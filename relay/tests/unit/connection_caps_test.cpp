#include <gtest/gtest.h>

#include "http/connection_caps.h"

namespace quon::relay {
namespace {

TEST(ConnectionCaps, CountsClientsPerAddressUpToTheCapAndFreesPlacesOnRelease) {
  ConnectionCaps caps({/*total=*/3, /*per_address=*/2});
  EXPECT_EQ(caps.admit_client("192.0.2.1"), std::nullopt);
  EXPECT_EQ(caps.admit_client("192.0.2.1"), std::nullopt);
  EXPECT_EQ(caps.admit_client("192.0.2.1"), kTooManyFromAddressReason);
  EXPECT_EQ(caps.admit_client("192.0.2.2"), std::nullopt) << "other addresses keep their share";
  EXPECT_EQ(caps.clients_from("192.0.2.1"), 2u) << "a refusal is not counted";

  caps.release_client("192.0.2.1");
  EXPECT_EQ(caps.admit_client("192.0.2.1"), std::nullopt);
  caps.release_client("192.0.2.2");
  caps.release_client("192.0.2.2");  // once too often: no underflow
  EXPECT_EQ(caps.clients_from("192.0.2.2"), 0u);
}

TEST(ConnectionCaps, RoomIsCountedBesideTheOpenConnections) {
  ConnectionCaps caps({/*total=*/2, /*per_address=*/1});
  EXPECT_TRUE(caps.has_room(0));
  EXPECT_TRUE(caps.has_room(1));
  EXPECT_FALSE(caps.has_room(2));
}

}  // namespace
}  // namespace quon::relay
