import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { nativeHost } from './host/nativeHost';

function App() {
  const host = nativeHost();
  return (
    <main dir="ltr" style={{ fontFamily: 'system-ui, sans-serif', padding: 24 }}>
      <h1>Nu-Vok</h1>
      <p data-testid="host-state">{host ? 'desktop' : 'browser'}</p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
