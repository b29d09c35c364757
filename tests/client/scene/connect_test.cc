// The connecting screen's words for each connection status: the four failures, the stage that
// the server named filled into its message as text, and the statuses that leave the line alone.
#include <gtest/gtest.h>

#include <string>

#include "client/net/command_manager.h"
#include "client/scene/connect.h"
#include "common/unicode.h"

namespace {

TEST(ConnectScreen, EachFailureHasItsMessageAndOtherStatusesKeepTheLine) {
  struct Case {
    int status;
    std::string stage;  // the stage name the server sent (UTF-8)
    std::wstring text;  // empty: the line keeps what it shows
  };
  const Case cases[] = {
      {CommandManager::kStatusClosed, "", L"エラー：接続に失敗しました"},
      {CommandManager::kStatusCrowded, "", L"エラー：人数が多すぎます"},
      {CommandManager::kStatusStageMissing, "stage:ナギサ町",
       L"エラー：接続するにはステージデータ「stage:ナギサ町」が必要です"},
      // The name is the server's text: what looks like a directive in it is shown as it is.
      {CommandManager::kStatusStageMissing, "stage:%s%d%%",
       L"エラー：接続するにはステージデータ「stage:%s%d%%」が必要です"},
      {CommandManager::kStatusStageMissing, "", L"エラー：接続するにはステージデータ「」が必要です"},
      {CommandManager::kStatusVersion, "", L"エラー：サーバーとクライアントのバージョンが対応していません"},
      // The other failures do not name the stage, even when one is known.
      {CommandManager::kStatusClosed, "stage:ナギサ町", L"エラー：接続に失敗しました"},
      {CommandManager::kStatusConnecting, "", L""},
      {CommandManager::kStatusConnected, "stage:ナギサ町", L""},
      {1, "", L""},
      {7, "", L""},
      {-1, "", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.stage);
    EXPECT_EQ(unicode::Utf16ToUtf8(scene::Connect::StatusText(c.status, c.stage)),
              unicode::Utf16ToUtf8(c.text));
  }
}

}  // namespace
