// Runs before any page script: installs window.__NUVOK_HOST__, the page's way to
// the native commands and events. Only the application's own origin gets it.
(function () {
  'use strict';
  if (window.location.origin !== '__NUVOK_ORIGIN__' || window.__NUVOK_HOST__) return;
  var frameBase = '__NUVOK_FRAME_BASE__';
  var pending = new Map();
  var listeners = new Map();
  var nextId = 1;

  var bridgeReady = new Promise(function (resolve) {
    function connect() {
      if (!(window.qt && window.qt.webChannelTransport)) {
        setTimeout(connect, 5);
        return;
      }
      var webChannel = new QWebChannel(window.qt.webChannelTransport, function (channel) {
        var bridge = channel.objects.nuvokBridge;
        bridge.replied.connect(function (id, ok, text) {
          var call = pending.get(id);
          if (!call) return;
          pending.delete(id);
          var value;
          try { value = JSON.parse(text); } catch (e) { value = text; }
          if (ok) call.resolve(value); else call.reject(value);
        });
        bridge.eventEmitted.connect(function (name, text) {
          var set = listeners.get(name);
          if (!set || set.size === 0) return;
          var payload;
          try { payload = JSON.parse(text); } catch (e) { payload = null; }
          Array.from(set).forEach(function (handler) {
            try { handler(payload); } catch (e) { console.error('[nuvok] event handler failed', e); }
          });
        });
        // A new document: switches the previous one left on are reset first.
        bridge.pageStarted();
        resolve(bridge);
      });
      // The transport outlives a reload: the answer to a call the previous
      // document made can arrive here, where no callback waits for it. Our
      // own calls are answered through `replied`, so dropping it loses nothing.
      var handleResponse = webChannel.handleResponse;
      webChannel.handleResponse = function (message) {
        if (message && typeof webChannel.execCallbacks[message.id] !== 'function') return;
        handleResponse(message);
      };
    }
    connect();
  });

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  // The channel drops a message nested 1024 levels deep or more (its own
  // wrapping takes two), and the call would then never be answered.
  var maxArgsDepth = 1000;

  // Whether arrays and objects nest deeper than `limit`, walked without recursion.
  function nestedDeeperThan(value, limit) {
    var values = [value];
    var depths = [1];
    while (values.length) {
      var v = values.pop();
      var depth = depths.pop();
      if (v === null || typeof v !== 'object') continue;
      if (depth > limit) return true;
      var keys = Object.keys(v);
      for (var i = 0; i < keys.length; i++) {
        var child = v[keys[i]];
        if (child !== null && typeof child === 'object') {
          values.push(child);
          depths.push(depth + 1);
        }
      }
    }
    return false;
  }

  var host = {
    invoke: function (command, args) {
      var id = nextId++;
      var name = String(command);
      var bytes = isBytes(args);
      var value = null;
      if (!bytes) {
        // Taken as JSON now, as the caller left it; the channel carries it as a value.
        try {
          value = JSON.parse(JSON.stringify(args === undefined ? {} : args) || 'null');
        } catch (e) {
          return Promise.reject('Command ' + name + ': arguments cannot be sent: ' + String(e && e.message || e));
        }
        if (nestedDeeperThan(value, maxArgsDepth)) {
          return Promise.reject('Command ' + name + ': arguments nested more than ' + maxArgsDepth +
            ' levels deep cannot be sent');
        }
      }
      return bridgeReady.then(function (bridge) {
        return new Promise(function (resolve, reject) {
          pending.set(id, { resolve: resolve, reject: reject });
          bridge.invoke(id, name, bytes, value);
        });
      });
    },
    listen: function (event, handler) {
      var name = String(event);
      var set = listeners.get(name);
      if (!set) { set = new Set(); listeners.set(name, set); }
      // Each registration is its own, even for the same handler twice.
      var entry = function (payload) { handler(payload); };
      set.add(entry);
      return Promise.resolve(function unlisten() { set.delete(entry); });
    },
    frameUrl: function (after) {
      return frameBase + '/frame?after=' + encodeURIComponent(String(after));
    },
    // The WebSocket on which file chunks travel as raw bytes; empty when the endpoint is not running.
    chunkSocketUrl: function () {
      return frameBase ? frameBase.replace(/^http:/, 'ws:') + '/chunks' : '';
    }
  };
  // The title bar is marked with the CSS app-region "drag" (its buttons "no-drag");
  // the webview does not act on it, so a drag there starts the window manager's
  // move and a double click maximizes or restores the window.
  function inDragRegion(target) {
    for (var el = target; el && el.nodeType === 1; el = el.parentElement) {
      var style = window.getComputedStyle(el);
      var region = style.getPropertyValue('-webkit-app-region') || style.getPropertyValue('app-region');
      if (region === 'drag') return true;
      if (region === 'no-drag') return false;
    }
    return false;
  }
  var press = null;
  window.addEventListener('mousedown', function (e) {
    press = e.button === 0 && e.detail < 2 && inDragRegion(e.target) ? { x: e.screenX, y: e.screenY } : null;
  }, true);
  window.addEventListener('mousemove', function (e) {
    if (!press) return;
    if (!(e.buttons & 1)) { press = null; return; }
    if (Math.abs(e.screenX - press.x) + Math.abs(e.screenY - press.y) < 4) return;
    press = null;
    bridgeReady.then(function (bridge) { bridge.startWindowMove(); });
  }, true);
  window.addEventListener('mouseup', function () { press = null; }, true);
  window.addEventListener('dblclick', function (e) {
    if (e.button === 0 && inDragRegion(e.target)) bridgeReady.then(function (bridge) { bridge.toggleWindowMaximize(); });
  }, true);

  Object.defineProperty(window, '__NUVOK_HOST__', {
    value: Object.freeze(host), writable: false, enumerable: false, configurable: false
  });
})();
