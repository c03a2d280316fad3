#include "account/callback_page.hpp"

namespace pelmora::account {

std::string_view oauth_callback_page() {
  static constexpr std::string_view page = R"PAGE(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>正在登录至启动器</title>
<style>
  * { box-sizing: border-box; }
  html, body { margin: 0; height: 100%; }
  body {
    display: flex; align-items: center; justify-content: center;
    background: #f2f3f5; color: #1f2329;
    font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif;
  }
  .card {
    width: min(440px, calc(100vw - 32px)); padding: 40px 32px 36px;
    background: #fff; border-radius: 16px; text-align: center;
    box-shadow: 0 8px 32px rgba(31, 35, 41, 0.08), 0 2px 6px rgba(31, 35, 41, 0.04);
    animation: rise 0.5s ease-out;
  }
  .badge-wrap { position: relative; width: 112px; height: 112px; margin: 0 auto 24px; }
  .badge {
    width: 112px; height: 112px; border-radius: 50%; background: #6684a7;
    display: flex; align-items: center; justify-content: center;
    box-shadow: 0 6px 18px rgba(102, 132, 167, 0.35);
    animation: turn 12s linear infinite;
  }
  .badge svg { width: 56px; height: 56px; animation: counter-turn 12s linear infinite; }
  .badge.failed { background: #c45656; box-shadow: 0 6px 18px rgba(196, 86, 86, 0.35); animation: none; }
  .badge.failed svg { animation: none; }
  .star { position: absolute; width: 10px; height: 10px; animation: twinkle 2.4s ease-in-out infinite; }
  .star::before, .star::after {
    content: ""; position: absolute; left: 50%; top: 50%; background: #8fa8c6; border-radius: 2px;
    transform: translate(-50%, -50%);
  }
  .star::before { width: 10px; height: 2px; }
  .star::after { width: 2px; height: 10px; }
  .star.s1 { left: -14px; top: 18px; animation-delay: 0s; }
  .star.s2 { right: -18px; top: 6px; animation-delay: 0.6s; }
  .star.s3 { right: -10px; bottom: 4px; animation-delay: 1.2s; }
  .star.s4 { left: -6px; bottom: -6px; animation-delay: 1.8s; }
  h1 { margin: 0 0 16px; font-size: 22px; font-weight: 600; }
  p { margin: 0; font-size: 14px; line-height: 1.8; color: #4e5969; }
  p + p { margin-top: 12px; }
  .hint { color: #86909c; font-size: 13px; }
  @keyframes turn { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
  @keyframes counter-turn { from { transform: rotate(0deg); } to { transform: rotate(-360deg); } }
  @keyframes twinkle { 0%, 100% { opacity: 0.15; transform: scale(0.6); } 50% { opacity: 1; transform: scale(1); } }
  @keyframes rise { from { opacity: 0; transform: translateY(12px); } to { opacity: 1; transform: none; } }
  @media (prefers-reduced-motion: reduce) {
    .badge, .badge svg, .star, .card { animation: none; }
  }
</style>
</head>
<body>
<main class="card" id="card">
  <div class="badge-wrap" aria-hidden="true">
    <div class="badge">
      <svg viewBox="0 0 24 24" fill="none" stroke="#fff" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round">
        <polyline points="5 12.5 10 17.5 19 7.5"></polyline>
      </svg>
    </div>
    <span class="star s1"></span><span class="star s2"></span><span class="star s3"></span><span class="star s4"></span>
  </div>
  <h1>登录已授权</h1>
  <p>请点击浏览器提示中的“打开”操作，将自动拉起启动器。<br>之后，您可以安全关闭本窗口。</p>
  <p class="hint">请回到 Pelmora Viriz Uzavezur Ezuvazer 以继续</p>
</main>
<script>
  (function () {
    function showMissingCode() {
      var card = document.getElementById('card');
      card.innerHTML = '';
      var wrap = document.createElement('div');
      wrap.className = 'badge-wrap';
      wrap.setAttribute('aria-hidden', 'true');
      var badge = document.createElement('div');
      badge.className = 'badge failed';
      badge.innerHTML = '<svg viewBox="0 0 24 24" fill="none" stroke="#fff" stroke-width="2.6" stroke-linecap="round">' +
        '<line x1="7" y1="7" x2="17" y2="17"></line><line x1="17" y1="7" x2="7" y2="17"></line></svg>';
      wrap.appendChild(badge);
      card.appendChild(wrap);
      var heading = document.createElement('h1');
      heading.textContent = '登录失败：参数缺失';
      card.appendChild(heading);
      var first = document.createElement('p');
      first.textContent = 'URL中未找到code参数，请检查访问链接是否正确';
      card.appendChild(first);
      var second = document.createElement('p');
      second.className = 'hint';
      second.appendChild(document.createTextNode('请确保已安装最新版 Pelmora Viriz Uzavezur Ezuvazer'));
      second.appendChild(document.createElement('br'));
      second.appendChild(document.createTextNode('检查浏览器是否阻止了打开客户端的操作'));
      card.appendChild(second);
    }
    window.addEventListener('load', function () {
      var code = new URLSearchParams(window.location.search).get('code');
      if (code) {
        setTimeout(function () {
          window.location.href = 'pelmora://login?code=' + encodeURIComponent(code);
        }, 1000);
      } else {
        showMissingCode();
      }
    });
  })();
</script>
</body>
</html>
)PAGE";
  return page;
}

}  // namespace pelmora::account
