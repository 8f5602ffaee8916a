import { createRoot } from 'react-dom/client';
import '../assets/index.css';

function App() {
  return <div className="glass-card">Quaybright</div>;
}

const mount = document.getElementById('root');
if (mount) createRoot(mount).render(<App />);
